// gen_language_source texts groups source_file po_file
//
// Writes a generated language source of the given number of texts spread
// over the given number of groups, for the project BENCH, and the same
// texts as a gettext .po file (UTF-8, msgid "group/index"), so that the
// language compiler and msgfmt can be timed on the same work. The texts are
// German-like sentences in code page 437, a few with leading or trailing
// blanks protected by backslashes; the source has comments, every buffer
// mode and continued project lists, as real sources do.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const WORDS[] = {
    "Werkzeug", "Maschine", "Fr\x84ser", "Gr\x94\xE1" "e", "\x9A" "bernahme", "Drehmaschine", "Datei",
    "Programm", "nicht", "gefunden", "Speicher", "Einstellung", "Schnittstelle", "Koordinaten",
    "Vorschub", "Spindel", "Drehzahl", "Werkst\x81" "ck", "l\x94schen", "\x84ndern", "Fehler", "bei",
    "der", "die", "das", "Eingabe", "ung\x81ltig", "Tabelle", "Sprache", "Pfad", "%s", "%d", "mm",
    "Bitte", "Taste", "dr\x81" "cken", "Abbruch", "mit", "ESC", "Nullpunkt", "Achse", "Kreis",
};
constexpr size_t WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);

uint32_t g_seed = 12345;
uint32_t next_random() {
  g_seed = g_seed * 1103515245u + 12345u;
  return g_seed >> 8;
}

// The UTF-8 form of a code page 437 text (only the letters WORDS uses).
std::string to_utf8(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) {
    switch (c) {
      case 0x84: out += "\xC3\xA4"; break;  // ä
      case 0x94: out += "\xC3\xB6"; break;  // ö
      case 0x81: out += "\xC3\xBC"; break;  // ü
      case 0x8E: out += "\xC3\x84"; break;  // Ä
      case 0x99: out += "\xC3\x96"; break;  // Ö
      case 0x9A: out += "\xC3\x9C"; break;  // Ü
      case 0xE1: out += "\xC3\x9F"; break;  // ß
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += static_cast<char>(c); break;
    }
  }
  return out;
}

std::string make_text() {
  std::string text;
  if (next_random() % 20 == 0) text = "   ";  // leading blanks
  int words = 2 + static_cast<int>(next_random() % 9);
  for (int w = 0; w < words; ++w) {
    if (w) text += ' ';
    text += WORDS[next_random() % WORD_COUNT];
  }
  if (next_random() % 25 == 0) text += ": ";  // trailing blanks
  return text;
}

// The source line for a text: backslashes keep leading and trailing blanks.
std::string source_line(const std::string& text) {
  std::string line;
  if (text.front() == ' ') line += '\\';
  line += text;
  if (text.back() == ' ') line += '\\';
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: gen_language_source texts groups source_file po_file\n");
    return 2;
  }
  long texts = std::atol(argv[1]);
  long groups = std::atol(argv[2]);
  if (texts < 1 || groups < 1 || groups > 32767 || texts / groups > 32767) {
    std::fprintf(stderr, "gen_language_source: bad counts\n");
    return 2;
  }
  std::FILE* src = std::fopen(argv[3], "wb");
  std::FILE* po = std::fopen(argv[4], "wb");
  if (!src || !po) {
    std::fprintf(stderr, "gen_language_source: cannot create the output files\n");
    return 1;
  }
  std::fprintf(src, "# generated language source: %ld texts in %ld groups\r\n\r\n", texts, groups);
  std::fprintf(po,
               "# generated: %ld texts in %ld groups\n"
               "msgid \"\"\nmsgstr \"\"\n"
               "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n",
               texts, groups);
  static const char* const MODES[] = {"GR", "GS 20", "TR", "TS 50"};
  long done = 0;
  for (long g = 0; g < groups; ++g) {
    long count = texts / groups + (g < texts % groups ? 1 : 0);
    std::fprintf(src, "# group %ld\r\nGROUP %ld\r\n   BUFSTAT %s\r\n", g, g, MODES[g % 4]);
    if (g % 3 == 0) {
      std::fprintf(src, "   PROJECTS VUVIZI TUNER \\\r\n            BENCH TOOLBOOK\r\n");
    } else {
      std::fprintf(src, "   NOT_PROJECTS LATHE MILLER # not for the simulators\r\n");
    }
    std::fprintf(src, "   TEXT\r\n");
    for (long i = 0; i < count; ++i, ++done) {
      std::string text = make_text();
      std::string line = source_line(text);
      std::fprintf(src, "%ld\r\n%s\r\n", i, line.c_str());
      std::string u = to_utf8(text);
      std::fprintf(po, "msgid \"%ld/%ld\"\nmsgstr \"%s\"\n\n", g, i, u.c_str());
    }
    std::fprintf(src, "ENDGROUP\r\n\r\n");
  }
  bool ok = !std::ferror(src) && !std::ferror(po);
  ok = std::fclose(src) == 0 && ok;
  ok = std::fclose(po) == 0 && ok;
  if (!ok || done != texts) {
    std::fprintf(stderr, "gen_language_source: write error\n");
    return 1;
  }
  return 0;
}
