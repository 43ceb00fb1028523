/*
 * Turns a password into a printable salted Argon2id text and checks typed passwords against such a
 * text. Storing draws a random salt, derives the hash and encodes both; checking parses the text
 * back into a Form, derives again with the parameters found there and compares the hashes. Both
 * ways share derive, so the same password, salt and parameters give the same hash. libsodium must
 * be initialised before either, which sodium_ready sees to. Clear text and raw hashes are
 * overwritten with sodium_memzero where the code drops them.
 */
#include "password.h"

#include <sodium.h>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace tuner {
namespace {

constexpr size_t SALT_BYTES = 16;
// Ties the layout to the library: derive hands over the salt without a length, so its size must be
// the one crypto_pwhash reads.
static_assert(SALT_BYTES == crypto_pwhash_SALTBYTES);
constexpr size_t HASH_BYTES = 24;
constexpr int BASE64 = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
constexpr size_t SALT_TEXT = 22;  // base64 of 16 bytes, no padding
constexpr size_t HASH_TEXT = 32;  // base64 of 24 bytes

// What a stored form may ask for: enough to check any form this program
// made, not so much that a foreign field could make the check take minutes
// or exhaust the memory.
constexpr unsigned long long OPS_MIN = crypto_pwhash_OPSLIMIT_MIN;
constexpr unsigned long long OPS_MAX = 10;
constexpr unsigned MEM_LOG2_MIN = 3;   // 8 KiB, the smallest Argon2 takes
// Even with two digits for both parameters, as in "$i10m18$", the form has 8 + 54 = 62 characters
// and stays within PASSWORD_FORM_MAX.
constexpr unsigned MEM_LOG2_MAX = 18;  // 256 MiB

// sodium_init gives 0 the first time, 1 when already done and -1 on failure. The static runs it
// once, so a failure is remembered for the rest of the program.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Rounds down: 65536 gives 16, 65537 also 16; 0 and 1 give 0.
unsigned log2_of(size_t value) {
  unsigned n = 0;
  while (value > 1) {
    value >>= 1;
    ++n;
  }
  return n;
}

// The parameters, salt and hash of a stored form.
struct Form {
  unsigned long long ops = 0;
  unsigned mem_log2 = 0;
  unsigned char salt[SALT_BYTES] = {};
  unsigned char hash[HASH_BYTES] = {};
};

// Takes the digits off the front of text: "2m16$" gives 2 and leaves "m16$". A sign, a blank, a
// leading zero or an overflowing number fails and leaves text as it was.
bool read_number(std::string_view& text, unsigned long long& value) {
  const char* end = text.data() + text.size();
  if (text.empty() || text.front() < '1' || text.front() > '9') return false;  // no leading zeros
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc()) return false;
  text.remove_prefix(static_cast<size_t>(ptr - text.data()));
  return true;
}

// Given an end pointer, sodium_base642bin stops at a foreign character without failing, so the end
// has to be compared as well as the length.
bool decode(std::string_view text, unsigned char* out, size_t size) {
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, &end, BASE64) != 0)
    return false;
  return length == size && end == text.data() + text.size();
}

bool parse(std::string_view text, Form& form) {
  if (text.size() > PASSWORD_FORM_MAX || !text.starts_with("$i")) return false;
  text.remove_prefix(2);
  unsigned long long mem = 0;
  if (!read_number(text, form.ops) || !text.starts_with('m')) return false;
  text.remove_prefix(1);
  if (!read_number(text, mem) || !text.starts_with('$')) return false;
  text.remove_prefix(1);
  // The limits are tested here, before any use, because derive shifts by mem_log2 and spends the
  // time and memory the form asks for.
  if (form.ops < OPS_MIN || form.ops > OPS_MAX || mem < MEM_LOG2_MIN || mem > MEM_LOG2_MAX)
    return false;
  form.mem_log2 = static_cast<unsigned>(mem);
  // An exact total makes the split below certain: 22 characters of salt, then 32 of hash, with
  // nothing after them.
  if (text.size() != SALT_TEXT + HASH_TEXT) return false;
  return decode(text.substr(0, SALT_TEXT), form.salt, SALT_BYTES) &&
         decode(text.substr(SALT_TEXT), form.hash, HASH_BYTES);
}

// A mem_log2 of 16 gives 1024 << 16 = 67108864 bytes, 64 MiB. The algorithm is fixed here and not
// part of the form, so changing it would make stored forms stop matching.
bool derive(std::string_view password, const Form& form, unsigned char* out) {
  const size_t mem_bytes = size_t{1024} << form.mem_log2;
  return crypto_pwhash(out, HASH_BYTES, password.data(), password.size(), form.salt, form.ops,
                       mem_bytes, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

}  // namespace

bool TypedPassword::push(char c) {
  if (length_ >= CAPACITY) return false;
  data_[length_++] = c;
  return true;
}

void TypedPassword::pop() {
  if (length_ > 0) data_[--length_] = 0;
}

// text must not point into this object's own buffer, which is zeroed before the copy.
bool TypedPassword::assign(std::string_view text) {
  wipe();
  if (text.size() > CAPACITY) return false;
  std::memcpy(data_, text.data(), text.size());
  length_ = text.size();
  return true;
}

void TypedPassword::wipe() {
  sodium_memzero(data_, sizeof data_);
  length_ = 0;
}

void password_wipe(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

std::string password_store_form(std::string_view password) {
  if (!sodium_ready()) return {};
  Form form;
  form.ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  // The limit is in bytes and the form counts in KiB: 67108864 / 1024 = 65536, stored as 16.
  form.mem_log2 = log2_of(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024);
  randombytes_buf(form.salt, SALT_BYTES);
  if (!derive(password, form, form.hash)) return {};

  char salt_text[SALT_TEXT + 1];
  char hash_text[HASH_TEXT + 1];
  sodium_bin2base64(salt_text, sizeof salt_text, form.salt, SALT_BYTES, BASE64);
  sodium_bin2base64(hash_text, sizeof hash_text, form.hash, HASH_BYTES, BASE64);
  sodium_memzero(form.hash, HASH_BYTES);
  std::string text = "$i" + std::to_string(form.ops) + "m" + std::to_string(form.mem_log2) + "$" +
                     salt_text + hash_text;
  if (text.size() > PASSWORD_FORM_MAX) return {};
  return text;
}

bool password_form_valid(std::string_view stored_form) {
  Form form;
  return parse(stored_form, form);
}

// Nothing is derived until the form has passed parse. A failed derivation counts as no match, and
// its output is not compared.
bool password_matches(std::string_view stored_form, std::string_view password) {
  Form form;
  if (!sodium_ready() || !parse(stored_form, form)) return false;
  unsigned char computed[HASH_BYTES];
  const bool made = derive(password, form, computed);
  const bool same = made && sodium_memcmp(computed, form.hash, HASH_BYTES) == 0;
  sodium_memzero(computed, HASH_BYTES);
  return same;
}

}  // namespace tuner
