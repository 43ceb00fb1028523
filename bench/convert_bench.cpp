// The program converter on programs of 10,000, 100,000 and 1,000,000 lines
// made from the lines of the NC corpus that convert without a dialog under
// the bench's format definition, three ways side by side:
//  - the batch form (lintnc --batch), a process per run;
//  - an awk script doing the same reformatting (convert_bench.awk), whose
//    output must be the batch form's byte for byte;
//  - the interactive program in a real terminal: lintnc started on a
//    pseudo-terminal of 80 x 25 cells whose output is read as a terminal
//    would, the source and target chosen in the file selection and CONT
//    pressed; timed from CONT until the target is complete on disk.
// Lines per second for each (batch and awk the best of three runs), the
// ratios of awk's time and of the interactive program's time to the batch
// form's (the interactive program draws only what the terminal is sent, so
// it should stay within 1.5 times the batch form), and the terminal bytes
// of the interactive run.
//
//   convert_bench [corpus directory] [work directory]
// (without a directory the tests' NC corpus, or the demo's sample programs)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "nc_corpus.h"
#include "nctools/convert.h"
#include "nctools/format.h"

namespace fs = std::filesystem;

namespace {

// A dialect that takes every letter the corpus uses, with digits enough
// for most of its values.
const char* const FORMAT =
    "%,N\nN*:(;\n"
    "N,0,6,0,0,0\nG,0,2,0,0,0\nM,0,3,0,0,0\nT,0,4,0,0,0\nS,0,5,0,0,0\nF,0,5,2,0,0\nP,0,4,3,0,0\n"
    "Q,0,4,3,0,0\nR,1,4,3,0,0\nX,1,4,4,0,0\nY,1,4,4,0,0\nZ,1,4,4,0,0\nA,1,3,3,0,0\nB,1,3,3,0,0\n"
    "C,1,3,3,0,0\nI,1,4,4,0,0\nJ,1,4,4,0,0\nK,1,4,4,0,0\nU,1,4,3,0,0\nW,1,4,3,0,0\nH,0,2,0,0,0\n"
    "D,0,2,0,0,0\nE,1,4,3,0,0\nL,0,4,0,0,0\nO,0,4,0,0,0\n(,0,0,0,0,0\n;,0,0,0,0,0\n";

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers nothing: a line that needs a dialog is not taken.
struct Refuse : nc::ConvertOps {
  int confirm_overflow(std::string_view, std::string_view) override { return 0; }
  int confirm_unknown_address(uint8_t) override { return 0; }
  int confirm_text_word(std::string_view) override { return 0; }
};

// The corpus lines that convert without a dialog (and stay within one
// screen row, so the logs show them whole).
std::vector<std::string> usable_lines(const std::vector<fs::path>& files) {
  std::vector<std::string> lines;
  Refuse refuse;
  std::string output;
  for (const fs::path& f : files) {
    const std::string text = read_all(f);
    size_t at = 0;
    while (at < text.size()) {
      size_t lf = text.find('\n', at);
      if (lf == std::string::npos) lf = text.size();
      std::string line = text.substr(at, lf - at);
      at = lf + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.size() > 78 || line.find('\x1A') != std::string::npos) continue;
      if (nc::convert_block(line, output, refuse) == 1 && !output.empty()) lines.push_back(line);
    }
  }
  return lines;
}

int run_command(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The interactive program on a pseudo-terminal, in an installation made
// here; seconds from CONT until the target is in place, and the bytes the
// terminal received over the whole run.
double interactive(const fs::path& lintnc, const fs::path& install, const std::string& source_name,
                   size_t& terminal_bytes) {
  const fs::path target = install / "prog" / "OUT.NC";
  fs::remove(target);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &ws);
  if (child < 0) return -1;
  if (child == 0) {
    if (chdir(install.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    execl(lintnc.c_str(), "lintnc", "lobby", "dnc.knf", static_cast<char*>(nullptr));
    _exit(127);
  }
  terminal_bytes = 0;
  char buffer[65536];
  std::string tail;  // the last bytes the terminal received
  // Reads what the program sends for the given time (or until the
  // condition holds), as a terminal would.
  const auto drain = [&](double seconds, const std::function<bool()>& done) {
    const double until = now() + seconds;
    while (now() < until) {
      if (done && done()) return true;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return false;
        terminal_bytes += static_cast<size_t>(n);
        tail.append(buffer, static_cast<size_t>(n));
        if (tail.size() > 8192) tail.erase(0, tail.size() - 8192);
      }
    }
    return done ? done() : true;
  };
  const auto send = [&](const std::string& keys) {
    if (write(master, keys.data(), keys.size()) < 0) return;
    drain(0.3, nullptr);
  };
  drain(0.8, nullptr);
  // The name field starts with the listing's current entry typed over:
  // what stays of it behind the typed name is deleted (Delete).
  std::string erase;
  for (int i = 0; i < 13; ++i) erase += "\x1b[3~";
  send("1");
  send(source_name + erase + "\r");
  send("2");
  send("OUT" + erase + "\r");
  const double t0 = now();
  if (write(master, "\x1b[23~", 5) < 0) return -1;  // F11: CONT
  const bool finished = drain(300, [&] { return fs::exists(target); });
  const double t1 = now();
  drain(0.3, nullptr);
  kill(child, SIGTERM);
  drain(0.3, nullptr);
  int status;
  waitpid(child, &status, 0);
  close(master);
  if (!finished) std::fprintf(stderr, "the interactive run did not finish; the terminal last received:\n%s\n", tail.c_str());
  return finished ? t1 - t0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<fs::path> files = argc > 1 ? testing_support::corpus_files(argv[1]) : testing_support::nc_corpus().programs;
  const fs::path work = argc > 2 ? argv[2] : fs::temp_directory_path() / ("convert_bench." + std::to_string(getpid()));
  const fs::path lintnc = LINTNC_PROGRAM;
  const fs::path awk_script = AWK_SCRIPT;
  fs::create_directories(work / "prog");
  std::ofstream(work / "bench.fmt", std::ios::binary) << FORMAT;
  if (nc::load_format_definition((work / "bench.fmt").string()) != 1) {
    std::fprintf(stderr, "the bench format definition does not load\n");
    return 1;
  }
  const std::vector<std::string> lines = usable_lines(files);
  if (lines.empty()) {
    std::fprintf(stderr, "no usable corpus lines\n");
    return 1;
  }
  // The installation of the interactive runs.
  fs::copy_file(fs::path(DEMO_DIR) / "lintnc.spr", work / "lintnc.spr", fs::copy_options::overwrite_existing);
  std::ofstream(work / "dnc.knf", std::ios::binary)
      << "CNCPORT = 0\nTABLPORT = 0\nEDITVIDEO = TEXT\nFORMATPFAD = bench.fmt\n"
         "PROGRAMMWAHLPFAD = prog\\\nPROGRAMMWAHLEXT = *.NC\nDEFAULTEXTENSION = NC\n";

  std::printf("%zu usable corpus lines; lintnc %s; awk %s\n", lines.size(), lintnc.c_str(), awk_script.c_str());
  std::printf("%10s %12s %12s %12s %9s %12s %14s %12s %12s\n", "lines", "batch s", "batch l/s", "awk s",
              "awk/batch", "screen s", "screen l/s", "screen/batch", "tty bytes");
  for (const size_t size : {10000u, 100000u, 1000000u}) {
    const std::string name = "P" + std::to_string(size);
    const fs::path source = work / "prog" / (name + ".NC");
    {
      std::ofstream out(source, std::ios::binary);
      for (size_t i = 0; i < size; ++i) out << lines[i % lines.size()] << '\n';
    }
    const fs::path batch_out = work / "batch.out", awk_out = work / "awk.out";
    const std::string q = "'";
    // Each the best of three runs, side by side.
    double batch = 1e9, awk = 1e9;
    int rc = 0, awk_rc = 0;
    for (int round = 0; round < 3; ++round) {
      double t = now();
      rc |= run_command(q + lintnc.string() + q + " --batch " + q + (work / "bench.fmt").string() + q + " " + q +
                        source.string() + q + " " + q + batch_out.string() + q);
      batch = std::min(batch, now() - t);
      t = now();
      awk_rc |= run_command("awk -f " + q + awk_script.string() + q + " " + q + (work / "bench.fmt").string() + q +
                            " " + q + source.string() + q + " > " + q + awk_out.string() + q);
      awk = std::min(awk, now() - t);
    }
    const bool same = read_all(batch_out) == read_all(awk_out);
    size_t tty = 0;
    const double screen = interactive(lintnc, work, name, tty);
    std::printf("%10zu %12.3f %12.0f %12.3f %9.1f %12.3f %14.0f %12.2f %12zu%s%s%s\n", size, batch, size / batch, awk,
                awk / batch, screen, screen > 0 ? size / screen : 0.0, screen > 0 ? screen / batch : 0.0, tty,
                rc != 0 ? "  (batch failed)" : "", awk_rc != 0 ? "  (awk failed)" : "", same ? "" : "  (outputs differ)");
    std::fflush(stdout);
    fs::remove(source);
  }
  if (argc <= 2) fs::remove_all(work);
  return 0;
}
