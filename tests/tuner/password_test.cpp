// The access password's stored form and its field in LOBBY.EXE: forms made
// and checked, foreign and damaged forms refused, and the field read and
// written in files of every shape, with the bytes around it and the file's
// mode kept and nothing half written when a write fails or stops.
#include "password.h"
#include "password_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fault_sweep.h"
#include "testdir.h"

namespace {

using testing_support::read_file;
using testing_support::TestDir;
using testing_support::write_file;
using tuner::StoreResult;

// ---- the stored form ------------------------------------------------------

TEST(PasswordForm, MadeAndCheckedForPasswordsOfEveryLength) {
  // The umlaut literal is split after each hex escape because \x takes every hex digit that
  // follows: unsplit, the "be" after \x81 would be read as part of the number.
  const std::vector<std::string> passwords = {
      "a",
      "geheim",
      "\x81" "ber\x84" "nderung",  // code page 437 letters
      std::string(34, 'x'),        // the longest the start page sets
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!",  // 63
  };
  for (const std::string& password : passwords) {
    SCOPED_TRACE(password);
    const std::string form = tuner::password_store_form(password);
    ASSERT_FALSE(form.empty());
    EXPECT_LE(form.size(), tuner::PASSWORD_FORM_MAX);
    // rfind with start 0 can match only at the very front, so this tests for a prefix: 2 passes
    // and memory 16 are what a new form is made with.
    EXPECT_EQ(form.rfind("$i2m16$", 0), 0u) << form;
    // (A password of a few letters may turn up in the base64 by chance.)
    if (password.size() >= 6) {
      EXPECT_EQ(form.find(password), std::string::npos) << "no clear text";
    }
    // Bytes from 0x80 up fail this whether char is signed or not: as negative values they are not
    // above the blank, as positive ones they are not below 0x7F.
    for (char c : form) EXPECT_TRUE(c > ' ' && c < 0x7F) << "printable: " << form;
    EXPECT_TRUE(tuner::password_form_valid(form));
    EXPECT_TRUE(tuner::password_matches(form, password));

    std::string wrong = password;
    // Flipping the lowest bit gives a near miss of the same length, "geheim" becoming "geheil", so
    // the refusal cannot come from the length alone. The checks after it try one character less,
    // one more and none; for "a", one less is already the empty password.
    wrong.back() = static_cast<char>(wrong.back() ^ 1);
    EXPECT_FALSE(tuner::password_matches(form, wrong));
    EXPECT_FALSE(tuner::password_matches(form, password.substr(0, password.size() - 1)));
    EXPECT_FALSE(tuner::password_matches(form, password + "x"));
    EXPECT_FALSE(tuner::password_matches(form, ""));
  }
}

// Equal passwords must not give equal forms, or two files would show that they share one. Both
// forms still check, since each carries the salt it was made with.
TEST(PasswordForm, EachFormHasItsOwnSalt) {
  const std::string a = tuner::password_store_form("geheim");
  const std::string b = tuner::password_store_form("geheim");
  EXPECT_NE(a, b);
  EXPECT_TRUE(tuner::password_matches(a, "geheim"));
  EXPECT_TRUE(tuner::password_matches(b, "geheim"));
}

TEST(PasswordForm, ForeignAndDamagedFormsMatchNothing) {
  const std::string good = tuner::password_store_form("geheim");
  // 61 is 7 characters of prefix, 22 for the 16 salt bytes and 32 for the 24 hash bytes, in base64
  // without padding. The cuts and indexes below rest on this layout, so the test stops here if it
  // changes.
  ASSERT_EQ(good.size(), 61u);
  const std::string body = good.substr(7);  // salt and hash

  // libsodium's own string form of the same password.
  char sodium_form[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str(sodium_form, "geheim", 6, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE), 0);

  std::string flipped_hash = good;
  // Swapping between 'A' and 'B' makes sure the character really changes and stays in the base64
  // alphabet. The 24 hash bytes fill their 32 characters exactly, so the last one has no spare
  // bits and the form remains well formed.
  flipped_hash.back() = flipped_hash.back() == 'A' ? 'B' : 'A';
  std::string flipped_salt = good;
  // Index 8 is the second salt character. The last one, at index 28, would be a poor choice: it
  // holds only 2 bits of the salt, and its other 4 are expected to be zero.
  flipped_salt[8] = flipped_salt[8] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    std::string form;
  };
  // Most of the forms with an altered prefix keep a good salt and hash, so only the prefix can get
  // them refused. "$i2m19$" even keeps the length of 61, which leaves the memory number as the
  // sole reason. The padding and the blank each replace one character, the last of the salt (body
  // index 21) and one within the hash (index 40), again without changing the length.
  const std::vector<Case> cases = {
      {"the clear text", "geheim"},
      {"libsodium's own form", sodium_form},
      {"hash changed", flipped_hash},
      {"salt changed", flipped_salt},
      {"cut short", good.substr(0, good.size() - 1)},
      {"one character more", good + "A"},
      {"other prefix", "$x2m16$" + body},
      {"no passes", "$i0m16$" + body},
      {"a leading zero", "$i02m16$" + body},
      {"too many passes", "$i11m16$" + body},
      {"too much memory", "$i2m19$" + body},
      {"too little memory", "$i2m2$" + body},
      {"padding in the salt", "$i2m16$" + body.substr(0, 21) + "=" + body.substr(22)},
      {"a blank in the hash", "$i2m16$" + body.substr(0, 40) + " " + body.substr(41)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(tuner::password_matches(c.form, "geheim"));
  }
  // A changed character is no longer the form's, whatever it does to the
  // layout.
  EXPECT_FALSE(tuner::password_form_valid("geheim"));
  EXPECT_FALSE(tuner::password_form_valid(sodium_form));
  EXPECT_FALSE(tuner::password_form_valid("$i2m19$" + body));
  // password_form_valid is given no password, so it can judge only layout and ranges. A wrong hash
  // in a good layout passes here and is caught by password_matches, as the loop above shows.
  EXPECT_TRUE(tuner::password_form_valid(flipped_hash)) << "well formed, only the wrong hash";
}

TEST(PasswordForm, OtherParametersInTheFormAreUsedToCheck) {
  // A form made with other limits (one pass, 8 MiB) still checks: the
  // parameters travel with the form.
  unsigned char salt[16];
  randombytes_buf(salt, sizeof salt);
  unsigned char hash[24];
  // The pass count 1 and the 2^23 bytes must agree with the "$i1m13$" written below: m is the
  // power of two in KiB, and 2^13 KiB is 8 MiB. The salt and hash sizes and the algorithm have to
  // be those of password_store_form as well, or the check would compute another hash.
  ASSERT_EQ(crypto_pwhash(hash, sizeof hash, "geheim", 6, salt, 1, size_t{1} << 23,
                          crypto_pwhash_ALG_ARGON2ID13), 0);
  // 22 and 32 characters plus the closing zero. sodium_bin2base64 aborts the program when the
  // buffer is too small.
  char salt_text[23], hash_text[33];
  sodium_bin2base64(salt_text, sizeof salt_text, salt, sizeof salt, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_bin2base64(hash_text, sizeof hash_text, hash, sizeof hash, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  const std::string form = std::string("$i1m13$") + salt_text + hash_text;
  EXPECT_TRUE(tuner::password_matches(form, "geheim"));
  EXPECT_FALSE(tuner::password_matches(form, "Geheim"));
}

TEST(TypedPassword, HoldsWhatWasTypedAndIsWipedWhenAsked) {
  tuner::TypedPassword typed;
  for (char c : std::string("abc")) EXPECT_TRUE(typed.push(c));
  typed.pop();
  EXPECT_EQ(typed.view(), "ab");
  // The pointer is taken before the wipe, since an empty view no longer leads to the bytes.
  // Reading through it afterwards shows that wipe() overwrites them and does not merely set the
  // length to zero; it relies on the buffer staying where it is.
  const char* bytes = typed.view().data();
  typed.wipe();
  EXPECT_TRUE(typed.empty());
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  for (size_t i = 0; i < tuner::TypedPassword::CAPACITY; ++i) EXPECT_TRUE(typed.push('x'));
  EXPECT_FALSE(typed.push('x')) << "full";
  // A text that does not fit is refused whole: neither its first part nor the 'x' characters held
  // before remain.
  EXPECT_FALSE(typed.assign(std::string(tuner::TypedPassword::CAPACITY + 1, 'y')));
  EXPECT_TRUE(typed.empty());

  std::string text = "geheim";
  tuner::password_wipe(text);
  EXPECT_TRUE(text.empty());
}

// ---- the field in LOBBY.EXE ----------------------------------------------

std::string field_of(std::string_view text) {
  // Pads with zero bytes to the full field, so "abc" becomes 3 characters and 61 zeros. A longer
  // text would be cut without notice.
  std::string field(text);
  field.resize(tuner::PASSWORD_FIELD_SIZE, '\0');
  return field;
}

// A file as the old DOS launcher was: code and data around the marker.
std::string dos_like_program(size_t before, size_t after, std::string_view field) {
  // The fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(12);
  auto noise = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      char c = static_cast<char>(random() & 0xFF);
      // The marker begins with 'e', so noise without that letter cannot hold one or begin one that
      // runs on into the next part. The field passed in is not filtered.
      s.push_back(c == 'e' ? 'E' : c);  // no marker by chance
    }
    return s;
  };
  return "MZ" + noise(before) + "emucore" + std::string(field) + noise(after);
}

TEST(PasswordStore, ReadsTheFieldOrSaysWhyNot) {
  struct Case {
    const char* name;
    const char* file_name;  // nullptr: no file
    std::string bytes;
    StoreResult result;
    std::string text;
  };
  const std::string form = tuner::password_store_form("geheim");
  // The reader keeps the last of the 64 bytes for the closing zero, hence 63 characters from a
  // field full of 'q'. The marker is looked for in the whole file, the field included, and a
  // second one makes the place ambiguous. The ELF case has a good marker and field, so only its
  // first bytes get it refused.
  const std::vector<Case> cases = {
      {"no file", nullptr, "", StoreResult::missing_file, ""},
      {"an empty field", "LOBBY.EXE", tuner::password_store_blank(), StoreResult::ok, ""},
      {"a stored form", "LOBBY.EXE", "emucore" + field_of(form), StoreResult::ok, form},
      {"the name in small letters", "lobby.exe", "emucore" + field_of("abc"), StoreResult::ok, "abc"},
      {"the name in mixed case", "Lobby.Exe", "emucore" + field_of("abc"), StoreResult::ok, "abc"},
      {"the field amid a DOS program", "LOBBY.EXE", dos_like_program(30000, 40000, field_of("xyz")),
       StoreResult::ok, "xyz"},
      {"a text without its end: 63 characters", "LOBBY.EXE", "emucore" + std::string(64, 'q'),
       StoreResult::ok, std::string(63, 'q')},
      {"no marker", "LOBBY.EXE", std::string(200, 'x'), StoreResult::no_marker, ""},
      {"a marker in other case", "LOBBY.EXE", "EMUCORE" + field_of(""), StoreResult::no_marker, ""},
      {"the marker twice", "LOBBY.EXE", "emucore" + field_of("a") + "emucore" + field_of("b"),
       StoreResult::marker_twice, ""},
      {"the marker twice, the second in the field", "LOBBY.EXE", "emucore" + field_of("emucore"),
       StoreResult::marker_twice, ""},
      {"the field cut short", "LOBBY.EXE", "emucore" + std::string(63, '\0'),
       StoreResult::field_cut_short, ""},
      {"the file ends at the marker", "LOBBY.EXE", "MZemucore", StoreResult::field_cut_short, ""},
      {"an empty file", "LOBBY.EXE", "", StoreResult::no_marker, ""},
      {"a program of this machine", "LOBBY.EXE", "\x7f" "ELF" + tuner::password_store_blank(),
       StoreResult::host_program, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    if (c.file_name) write_file(dir.file(c.file_name), c.bytes);
    // Starting with "old" shows that a failed read empties the text and does not leave the caller
    // with a stale one.
    std::string text = "old";
    EXPECT_EQ(tuner::password_store_read(text), c.result);
    EXPECT_EQ(text, c.text);
    if (c.result != StoreResult::ok) {
      EXPECT_NE(tuner::password_store_reason(c.result).group, 0);
    }
  }
}

TEST(PasswordStore, WritesOnlyTheFieldKeepingEveryOtherByteAndTheMode) {
  TestDir dir;
  const std::string before = dos_like_program(150000, 250000, field_of("old"));
  write_file(dir.file("lobby.exe"), before);
  // 0751 is not a mode that a newly made file would usually get, so a write that replaces the file
  // without carrying the mode over is noticed.
  ASSERT_EQ(::chmod(dir.file("lobby.exe").c_str(), 0751), 0);

  const std::string form = tuner::password_store_form("neu");
  ASSERT_EQ(tuner::password_store_write(form), StoreResult::ok);

  const std::string after = read_file(dir.file("lobby.exe"));
  ASSERT_EQ(after.size(), before.size());
  // The 7 is the length of the marker. With 2 + 150000 bytes before it, the marker is at 150002
  // and the field runs from 150009 up to 150073.
  const size_t field = before.find("emucore") + 7;
  EXPECT_EQ(after.substr(0, field), before.substr(0, field));
  EXPECT_EQ(after.substr(field, 64), field_of(form));
  EXPECT_EQ(after.substr(field + 64), before.substr(field + 64));
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("lobby.exe").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("LOBBY.EXE"))) << "the file found is the one written";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()), 1)
      << "nothing left beside it";

  std::string read_back;
  ASSERT_EQ(tuner::password_store_read(read_back), StoreResult::ok);
  EXPECT_EQ(read_back, form);
  EXPECT_TRUE(tuner::password_matches(read_back, "neu"));

  // Removing it: the field all zero bytes again.
  ASSERT_EQ(tuner::password_store_write(""), StoreResult::ok);
  // All 64 bytes are compared because a single zero at the front would also read back as empty,
  // yet leave the rest of the old form in the file.
  EXPECT_EQ(read_file(dir.file("lobby.exe")).substr(field, 64), std::string(64, '\0'));
}

TEST(PasswordStore, AFileThatCannotTakeTheFieldIsLeftAsItWas) {
  struct Case {
    const char* name;
    const char* file_name;
    std::string bytes;
    std::string form;
    StoreResult result;
  };
  // In the last case the file is in order and the text is at fault: 64 characters would leave no
  // room for the closing zero.
  const std::vector<Case> cases = {
      {"no file", nullptr, "", "abc", StoreResult::missing_file},
      {"no marker", "LOBBY.EXE", std::string(100, 'x'), "abc", StoreResult::no_marker},
      {"the marker twice", "LOBBY.EXE", "emucore" + field_of("") + "emucore" + field_of(""), "abc",
       StoreResult::marker_twice},
      {"the field cut short", "LOBBY.EXE", "emucore" + std::string(20, '\0'), "abc",
       StoreResult::field_cut_short},
      {"a program of this machine", "LOBBY.EXE", "\x7f" "ELF\x02\x01" + tuner::password_store_blank(), "abc",
       StoreResult::host_program},
      {"a text longer than the field holds", "LOBBY.EXE", tuner::password_store_blank(),
       std::string(64, 'a'), StoreResult::too_long},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    if (c.file_name) write_file(dir.file(c.file_name), c.bytes);
    EXPECT_EQ(tuner::password_store_write(c.form), c.result);
    if (c.file_name) {
      EXPECT_EQ(read_file(dir.file(c.file_name)), c.bytes);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.file("LOBBY.EXE"))) << "no file is made";
    }
  }
}

TEST(PasswordStore, AWriteThatFailsOrStopsLeavesTheOldFileOrTheNewOne) {
  TestDir dir;
  const std::string old_file = dos_like_program(5000, 9000, field_of("old"));
  // Made once, outside run: each form gets a fresh salt, so one made per round would never equal
  // the bytes in new_file.
  const std::string form = tuner::password_store_form("neu");
  std::string new_file = old_file;
  new_file.replace(old_file.find("emucore") + 7, 64, field_of(form));

  testing_support::FaultSweep sweep;
  // Each round starts from the old file alone. The directory is emptied first because a stopped
  // round may have left its temporary file there.
  sweep.prepare = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove(entry.path());
    }
    write_file(dir.file("LOBBY.EXE"), old_file);
  };
  // The result tells check how the round ended: 0 for a write that reported success, 1 for one
  // that reported failure. A negative value does not come from here and stands for a stop.
  sweep.run = [&](const std::function<void()>& arm) {
    arm();
    return tuner::password_store_write(form) == StoreResult::ok ? 0 : 1;
  };
  sweep.check = [&](const testing_support::FaultStep&, int result, bool ran_through) {
    const std::string now = read_file(dir.file("LOBBY.EXE"));
    // Reported success must mean the new file is in place, even if a fault was met on the way.
    if (result == 0 || ran_through) {
      EXPECT_EQ(now, new_file);
    } else if (result > 0) {
      EXPECT_EQ(now, old_file) << "a failed write keeps the old file";
    } else {
      EXPECT_TRUE(now == old_file || now == new_file) << "a stop leaves one of the two";
    }
    // A stop leaves its temporary file to the next start (see
    // temp_files.h); a failure takes it away.
    if (result < 0) return;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename(), "LOBBY.EXE") << "no temporary file stays behind";
    }
  };
  const std::vector<int> calls = testing_support::sweep_faults(sweep);
  // Without this, a sweep that met no calls at all would pass without having tested anything.
  EXPECT_GT(calls[0], 0) << "the write was swept";
}

}  // namespace
