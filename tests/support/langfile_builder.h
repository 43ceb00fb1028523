// Builds language files ("SPR 2.0") byte for byte, for tests, fuzz seeds and
// benchmarks. The layout is the one the language compiler writes: the ten
// header bytes, the group count, the 14-byte group directory, then for each
// group slot its end-offset table followed by its text block.
//
//   LangFileBuilder b;
//   b.group(0, LangFileBuilder::GR).text(0, "Hallo").text(2, "Welt");
//   b.group(3, LangFileBuilder::TS, 5).text(1, "\x84\x94\x81");
//   std::string bytes = b.bytes();
//   b.write("test.spr");
//
// Groups not defined are empty slots (M = 0). Texts not defined inside a
// group are absent entries. For broken files, the directory fields of a
// group can be overridden after the layout is computed (flags, life word,
// count, both offsets), the group count and header can be replaced, and the
// result can simply be cut or patched as a std::string.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testing_support {

class LangFileBuilder {
 public:
  enum Mode : int { GR = 0, GS = 1, TR = 2, TS = 3 };

  // Directory fields of one group, as written. Each optional replaces the
  // value the builder would compute.
  struct Override {
    std::optional<uint16_t> flags;
    std::optional<uint16_t> life;
    std::optional<int16_t> count;
    std::optional<uint32_t> table_offset;
    std::optional<uint32_t> block_offset;
  };

  // Starts (or continues) group g with the given buffer mode and life time
  // (life is written as is: 0 for GR/TR in compiler output). Further text()
  // calls add to this group.
  LangFileBuilder& group(int g, int mode, int life = 0) {
    if (g < 0 || g > 32766) throw std::out_of_range("LangFileBuilder: group number");
    Group& gr = groups_[g];
    gr.mode = mode;
    gr.life = life;
    gr.defined = true;
    current_ = g;
    return *this;
  }

  // Text i of the current group (bytes taken as they stand, no terminator).
  LangFileBuilder& text(int i, std::string_view t) {
    if (current_ < 0) throw std::logic_error("LangFileBuilder: text() before group()");
    if (i < 0 || i > 32766) throw std::out_of_range("LangFileBuilder: text index");
    groups_[current_].texts[i] = std::string(t);
    return *this;
  }

  // Makes the current group's slot count larger than its highest text + 1
  // (trailing absent entries).
  LangFileBuilder& slots(int m) {
    if (current_ < 0) throw std::logic_error("LangFileBuilder: slots() before group()");
    groups_[current_].min_slots = m;
    return *this;
  }

  // Number of group slots written; default highest group + 1.
  LangFileBuilder& group_count(int16_t n) {
    count_override_ = n;
    return *this;
  }

  // The ten header bytes; default "SPR 2.0\0" 0x72 0x00. Shorter strings are
  // padded with zero bytes, longer ones cut.
  LangFileBuilder& header(std::string_view h) {
    header_ = std::string(h);
    header_.resize(10, '\0');
    return *this;
  }

  // Replaces directory fields of group g after layout.
  Override& override_group(int g) { return overrides_[g]; }

  // Number of group slots that the layout holds (before group_count()).
  int slot_count() const { return groups_.empty() ? 0 : groups_.rbegin()->first + 1; }

  // Absolute file offsets that the layout gives group g (valid after any
  // call to bytes(); for tests that patch the file).
  uint32_t table_offset(int g) const { return layout_table_.at(g); }
  uint32_t block_offset(int g) const { return layout_block_.at(g); }

  std::string bytes() const {
    const int n = slot_count();
    const int written_n = count_override_ ? *count_override_ : n;
    std::string out = header_;
    put16(out, static_cast<uint16_t>(written_n));

    // Directory entries are written for the slots that exist in the layout,
    // or for as many as the written count says when that is larger (with
    // empty slots), so the file is self-consistent unless told otherwise.
    const int dir_n = written_n > n ? written_n : n;
    uint32_t pos = 12 + 14u * static_cast<uint32_t>(dir_n);
    std::string body;
    layout_table_.clear();
    layout_block_.clear();
    for (int g = 0; g < dir_n; ++g) {
      auto it = groups_.find(g);
      uint16_t flags = 0, life = 0;
      int m = 0;
      std::string table, block;
      if (it != groups_.end()) {
        const Group& gr = it->second;
        flags = static_cast<uint16_t>(gr.mode);
        life = static_cast<uint16_t>(gr.life);
        m = gr.texts.empty() ? 0 : gr.texts.rbegin()->first + 1;
        if (gr.min_slots > m) m = gr.min_slots;
        uint32_t total = 0;
        for (int j = 0; j < m; ++j) {
          auto t = gr.texts.find(j);
          uint16_t entry;
          if (t != gr.texts.end()) {
            total += static_cast<uint32_t>(t->second.size()) + 1;
            block += t->second;
            block.push_back('\0');
            entry = static_cast<uint16_t>((total & 0x7FFF) | 0x8000);
          } else {
            entry = static_cast<uint16_t>(total & 0x7FFF);
          }
          put16(table, entry);
        }
      }
      const uint32_t toff = pos;
      const uint32_t boff = pos + static_cast<uint32_t>(table.size());
      layout_table_[g] = toff;
      layout_block_[g] = boff;
      pos = boff + static_cast<uint32_t>(block.size());
      body += table;
      body += block;

      auto ov = overrides_.find(g);
      if (ov != overrides_.end()) {
        const Override& o = ov->second;
        if (o.flags) flags = *o.flags;
        if (o.life) life = *o.life;
        if (o.count) m = *o.count;
      }
      uint32_t wt = toff, wb = boff;
      if (ov != overrides_.end()) {
        if (ov->second.table_offset) wt = *ov->second.table_offset;
        if (ov->second.block_offset) wb = *ov->second.block_offset;
      }
      put16(out, flags);
      put16(out, life);
      put16(out, static_cast<uint16_t>(m));
      put32(out, wt);
      put32(out, wb);
    }
    out += body;
    return out;
  }

  // Writes bytes() to a host path. Throws when the file cannot be written.
  void write(const std::string& host_path) const {
    const std::string b = bytes();
    FILE* f = std::fopen(host_path.c_str(), "wb");
    if (!f) throw std::runtime_error("LangFileBuilder: cannot create " + host_path);
    const size_t w = b.empty() ? 0 : std::fwrite(b.data(), 1, b.size(), f);
    const bool closed = std::fclose(f) == 0;
    const bool ok = w == b.size() && closed;
    if (!ok) throw std::runtime_error("LangFileBuilder: cannot write " + host_path);
  }

  // Little-endian helpers, also handy for patching bytes() in tests.
  static void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  }
  static void put32(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  }
  static void patch16(std::string& s, size_t at, uint16_t v) {
    s.at(at + 1);
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
  }
  static void patch32(std::string& s, size_t at, uint32_t v) {
    s.at(at + 3);
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  }
  // Byte position of group g's directory entry.
  static size_t dir_entry(int g) { return 12 + 14 * static_cast<size_t>(g); }

 private:
  struct Group {
    int mode = GR;
    int life = 0;
    int min_slots = 0;
    bool defined = false;
    std::map<int, std::string> texts;
  };

  std::map<int, Group> groups_;
  std::map<int, Override> overrides_;
  std::optional<int16_t> count_override_;
  std::string header_ = std::string("SPR 2.0\0\x72\0", 10);
  int current_ = -1;
  mutable std::map<int, uint32_t> layout_table_, layout_block_;
};

}  // namespace testing_support
