// The stored form of the access password: a salted, slow one-way hash
// (Argon2id) in a printable text short enough for the password field of
// LOBBY.EXE (63 characters).
//
// The form is "$i<ops>m<mem>$" followed by the salt (16 bytes) and the
// hash (24 bytes), each in URL-safe base64 without padding: <ops> is the
// number of passes, <mem> the memory used as a power of two in KiB. With
// the interactive limits it reads "$i2m16$" plus 54 characters, 61 in all.
// The parameters travel with the form, so a later change of them still
// checks passwords stored before.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tuner {

// Longest stored form the password field holds.
constexpr size_t PASSWORD_FORM_MAX = 63;

// A password as it is typed: a buffer of fixed size that is never moved
// or copied and is wiped when it goes, so that no copy of the clear text
// stays in memory after the check.
class TypedPassword {
 public:
  static constexpr size_t CAPACITY = 64;
  TypedPassword() = default;
  ~TypedPassword() { wipe(); }
  TypedPassword(const TypedPassword&) = delete;
  TypedPassword& operator=(const TypedPassword&) = delete;

  // False when it is full.
  bool push(char c);
  void pop();
  // Takes text, wiping what was held before; false (and empty) when it does
  // not fit.
  bool assign(std::string_view text);
  size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string_view view() const { return {data_, length_}; }
  // Overwrites every byte with zeros, in a way the compiler keeps.
  void wipe();

 private:
  char data_[CAPACITY] = {};
  size_t length_ = 0;
};

// Overwrites the bytes of text with zeros (kept by the compiler), then
// empties it.
void password_wipe(std::string& text);

// The stored form of password, with a fresh random salt. Empty when the
// hash could not be made (not enough memory); a caller then keeps the old
// password.
std::string password_store_form(std::string_view password);

// Whether password is the one stored form was made from. A form that is
// not one of ours (another layout, parameters outside what this program
// makes or accepts, salt or hash of the wrong length) matches nothing. The
// comparison of the hashes takes the same time wherever they differ.
bool password_matches(std::string_view stored_form, std::string_view password);

// Whether text has the layout of a stored form (without checking a
// password against it).
bool password_form_valid(std::string_view stored_form);

}  // namespace tuner
