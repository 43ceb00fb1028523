// make_password_file: makes the password file LOBBY.EXE of an installation
// made on this machine: the marker and an empty password field.
//
//   make_password_file <file>
//
// A file that is there already keeps its contents (a password set in the
// installation stays); its time is brought up to date, so the build sees
// it as made. A new file is written beside its place and renamed there, so
// a failed run leaves nothing half written. Exit status 0 done, 1 failed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "password_store.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_password_file FILE\n");
    return 1;
  }
  const std::filesystem::path target = argv[1];
  std::error_code error;
  if (std::filesystem::exists(target, error)) {
    std::filesystem::last_write_time(target, std::filesystem::file_time_type::clock::now(), error);
    return 0;
  }
  const std::filesystem::path temporary = target.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << tuner::password_store_blank();
    out.close();
    if (!out) {
      std::fprintf(stderr, "make_password_file: cannot write %s\n", temporary.c_str());
      std::filesystem::remove(temporary, error);
      return 1;
    }
  }
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::fprintf(stderr, "make_password_file: cannot make %s: %s\n", target.c_str(),
                 error.message().c_str());
    std::filesystem::remove(temporary, error);
    return 1;
  }
  return 0;
}
