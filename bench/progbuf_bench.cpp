// The program buffer with programs of 10,000, 100,000 and 1,000,000 lines
// made from the lines of the NC corpus: open, page through to the end 22
// lines at a time (as the exam tagger's page down) and back again (page up),
// mark a word near the end, and finish as the exam tagger does: the program
// saved, then the exam sheet written beside it. Each run is a process of its
// own, so its peak resident memory is its own; `cp` of the same file
// followed by `sync` of the copy (saving syncs) runs side by side, and the
// ratio compares open + page to the end + save with it. The bytes the
// system read for the run while it paged to the end are given as times the
// program's size.
//
//   progbuf_bench [corpus directory] [work directory]
// (without a directory the tests' NC corpus, or the demo's sample programs)
//   progbuf_bench --run PROGRAM     (one run; prints its phase times)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "examtag.h"
#include "nc_corpus.h"
#include "nctools/progbuf.h"

namespace fs = std::filesystem;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Bytes this process has had read by the system so far (-1 when unknown).
long long bytes_read() {
  long long rchar = -1;
  if (FILE* f = std::fopen("/proc/self/io", "r")) {
    char row[128];
    while (std::fgets(row, sizeof row, f))
      if (std::sscanf(row, "rchar: %lld", &rchar) == 1) break;
    std::fclose(f);
  }
  return rchar;
}

// One run in the program's own directory, as the exam tagger works on a
// program (its line store and exam sheet go there).
int run_one(const char* path) {
  const fs::path where(path);
  if (chdir(where.parent_path().c_str()) != 0) return 6;
  const std::string name = where.filename().string();
  const char* program = name.c_str();
  const double t0 = now();
  if (nc::init_program_buffer(90) != 90 || nc::open_program(program) != 1) return 2;
  const double t1 = now();
  const int count = nc::program_line_count();
  std::string line;
  size_t bytes = 0;
  const long long read_before = bytes_read();
  for (int top = 0; top < count; top += 22)
    for (int i = top; i < std::min(count, top + 22); ++i) {
      nc::get_program_line(i, line);
      bytes += line.size();
    }
  const double t2 = now();
  const long long paging_read = bytes_read() - read_before;
  // And back to the start a page at a time (page up).
  for (int top = (count - 1) / 22 * 22; top >= 0; top -= 22)
    for (int i = top; i < std::min(count, top + 22); ++i) {
      nc::get_program_line(i, line);
      bytes += line.size();
    }
  const double t2b = now();
  // Mark the first letter after the first blank of a line near the end.
  const int at = std::max(0, count - 5);
  nc::get_program_line(at, line);
  size_t pos = line.find(' ');
  pos = pos == std::string::npos ? 0 : pos + 1;
  if (pos < line.size()) line[pos] = static_cast<char>(line[pos] | 0x80);
  if (nc::replace_program_line(at, line) != 1) return 3;
  const double t3 = now();
  if (nc::close_all_programs() != 1) return 4;
  const double t4 = now();
  if (examtag::write_exam_sheet(program, examtag::exam_sheet_path(program)) != 0) return 5;
  const double t5 = now();
  // Peak resident memory of this program image (VmHWM starts afresh at exec,
  // unlike the rusage figure, which keeps the forked parent's).
  long hwm_kb = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char row[256];
    while (std::fgets(row, sizeof row, f))
      if (std::sscanf(row, "VmHWM: %ld kB", &hwm_kb) == 1) break;
    std::fclose(f);
  }
  std::printf("%.6f %.6f %.6f %.6f %zu %ld %.6f %.6f %lld\n", t1 - t0, t2 - t1, t3 - t2b, t4 - t3, bytes, hwm_kb,
              t2b - t2, t5 - t4, paging_read);
  return 0;
}

struct Child {
  double wall = 0;
  int status = -1;
  std::string out;
};

// Runs argv as a process of its own: wall time, peak RSS, its output.
Child spawn(const std::vector<std::string>& args) {
  Child c;
  int pipefd[2];
  if (pipe(pipefd) != 0) return c;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const double t0 = now();
  // vfork: the child starts without copying this process's memory, so cp
  // and the run start as cheaply as from a shell.
  pid_t pid = vfork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  char buf[512];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) c.out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  waitpid(pid, &c.status, 0);
  c.wall = now() - t0;
  return c;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--run") return run_one(argv[2]);
  const std::vector<fs::path> files = argc > 1 ? testing_support::corpus_files(argv[1]) : testing_support::nc_corpus().programs;
  const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::current_path() / "progbuf_bench.tmp";
  fs::create_directories(work);
  const std::string self = fs::canonical("/proc/self/exe").string();

  // The corpus's lines, with their line ends, in file order.
  std::vector<std::string> lines;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t pos = 0;
    while (pos < all.size()) {
      size_t nl = all.find('\n', pos);
      size_t end = nl == std::string::npos ? all.size() : nl + 1;
      std::string l = all.substr(pos, end - pos);
      if (l.back() != '\n') l += "\n";
      if (l != "\n" && l != "\r\n" && l[0] != '@') lines.push_back(l);
      pos = end;
    }
  }
  if (lines.empty()) {
    std::fprintf(stderr, "no program lines in the corpus\n");
    return 1;
  }

  std::printf("%9s %10s %9s %9s %9s %9s %9s %9s %9s %9s %7s %7s %9s\n", "lines", "bytes", "cp s", "cp+sync",
              "open s", "page s", "back s", "save s", "sheet s", "total s", "read x", "ratio", "peakRSS");
  const int sizes[] = {10000, 100000, 1000000};
  const int rounds = 3;
  for (int size : sizes) {
    const fs::path src = work / ("P" + std::to_string(size) + ".NC");
    {
      std::ofstream out(src, std::ios::binary | std::ios::trunc);
      for (int i = 0; i < size; ++i) out << lines[static_cast<size_t>(i) % lines.size()];
    }
    const auto bytes = fs::file_size(src);
    const fs::path copy = work / "COPY.NC";
    const fs::path prog = work / "PROG.NC";
    std::vector<double> cp_t, cps_t, open_t, page_t, back_t, save_t, sheet_t, total_t, read_t, ratio_t;
    long rss = 0;
    for (int r = 0; r < rounds; ++r) {
      fs::remove(copy);
      cp_t.push_back(spawn({"cp", src.string(), copy.string()}).wall);
      fs::remove(copy);
      const double t0 = now();
      spawn({"cp", src.string(), copy.string()});
      spawn({"sync", copy.string()});
      cps_t.push_back(now() - t0);
      fs::copy_file(src, prog, fs::copy_options::overwrite_existing);
      Child c = spawn({self, "--run", prog.string()});
      if (!WIFEXITED(c.status) || WEXITSTATUS(c.status) != 0) {
        std::fprintf(stderr, "run failed for %d lines (status %d)\n", size, c.status);
        return 1;
      }
      double o, p, m, s;
      size_t b;
      long hwm;
      double back, sheet;
      long long paging_read;
      if (std::sscanf(c.out.c_str(), "%lf %lf %lf %lf %zu %ld %lf %lf %lld", &o, &p, &m, &s, &b, &hwm, &back, &sheet,
                      &paging_read) != 9)
        return 1;
      read_t.push_back(static_cast<double>(paging_read) / static_cast<double>(bytes));
      // Against cp and sync of the same round, side by side.
      ratio_t.push_back((o + p + s + m) / cps_t.back());
      sheet_t.push_back(sheet);
      back_t.push_back(back);
      open_t.push_back(o);
      page_t.push_back(p);
      save_t.push_back(s + m);
      total_t.push_back(c.wall);
      rss = std::max(rss, hwm);
    }
    std::printf("%9d %10ju %9.4f %9.4f %9.4f %9.4f %9.4f %9.4f %9.4f %9.4f %7.2f %7.2f %7ldkB\n", size,
                static_cast<uintmax_t>(bytes), median(cp_t), median(cps_t), median(open_t), median(page_t),
                median(back_t), median(save_t), median(sheet_t), median(total_t), median(read_t), median(ratio_t), rss);
    std::fflush(stdout);
    fs::remove(src);
    fs::remove(copy);
    fs::remove(prog);
    fs::remove(work / "PROG.EXM");
  }
  std::printf("page = forwards to the end, back = backwards to the start, 22 lines a page; "
              "sheet = writing the exam sheet; read x = bytes read while paging to the end / program size; "
              "ratio = (open + page + save) / (cp + sync of the copy) of the same round, at most 3 wanted; "
              "medians of %d rounds; peak RSS of the run process\n", rounds);
  fs::remove_all(work);
  return 0;
}
