// Visible regions of windows.
#include "common/region.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

namespace cnc {
namespace {

int16_t s16(int v) { return static_cast<int16_t>(v); }

Rect marked(Rect r) {
  r.x1 = RECT_DELETED;
  return r;
}

bool is_marked(const Rect& r) { return r.x1 == RECT_DELETED; }

bool side_by_side(const Rect& p, const Rect& s) { return s.x2 + 1 == p.x1 || p.x2 + 1 == s.x1; }
bool one_above_other(const Rect& p, const Rect& s) { return s.y2 + 1 == p.y1 || p.y2 + 1 == s.y1; }

void widen(Rect& r, const Rect& other) {
  r.x1 = std::min(r.x1, other.x1);
  r.x2 = std::max(r.x2, other.x2);
}

// Applies the first merge rule that fits the ordered pair (p, s). 1: s is
// to be removed; 2: shapes changed; 0: nothing.
int merge_pair(Rect& p, Rect& s) {
  if (p.y1 == s.y1 && p.y2 == s.y2 && side_by_side(p, s)) {
    widen(p, s);
    return 1;
  }
  if (p.x1 == s.x1 && p.x2 == s.x2 && one_above_other(p, s)) {
    p.y1 = std::min(p.y1, s.y1);
    p.y2 = std::max(p.y2, s.y2);
    return 1;
  }
  if (p.y1 == s.y1 && p.y2 != s.y2 && side_by_side(p, s)) {
    // Same top row: the shorter one spans both column ranges, the taller
    // one keeps the rows below it.
    if (p.y2 < s.y2) {
      widen(p, s);
      s.y1 = s16(p.y2 + 1);
    } else {
      widen(s, p);
      p.y1 = s16(s.y2 + 1);
    }
    return 2;
  }
  if (p.y2 == s.y2 && p.y1 != s.y1 && side_by_side(p, s)) {
    // Same bottom row: the shorter one spans both column ranges, the
    // taller one keeps the rows above it.
    if (s.y1 < p.y1) {
      widen(p, s);
      s.y2 = s16(p.y1 - 1);
    } else {
      widen(s, p);
      p.y2 = s16(s.y1 - 1);
    }
    return 2;
  }
  return 0;
}

// One pass: the first pair that merges. False when none does.
bool merge_once(Region& region) {
  for (std::size_t i = 0; i < region.size(); ++i) {
    for (std::size_t j = 0; j < region.size(); ++j) {
      if (i == j) continue;
      int result = merge_pair(region[i], region[j]);
      if (result == 1) region.erase(region.begin() + static_cast<std::ptrdiff_t>(j));
      if (result != 0) return true;
    }
  }
  return false;
}

}  // namespace

bool rect_intersect(const Rect& a, const Rect& b, Rect& out) {
  Rect i{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
  if (i.x1 > i.x2 || i.y1 > i.y2) return false;
  out = i;
  return true;
}

void region_clean_up(Region& region) {
  std::erase_if(region, is_marked);
  // Each merge either removes a rectangle or, keeping their number, widens
  // one rectangle without narrowing any: the loop ends.
  while (merge_once(region)) {
  }
}

bool region_subtract(Region& region, const Rect& r) {
  Region result;
  result.reserve(region.size() + 4);
  bool changed = false;
  for (const Rect& b : region) {
    Rect i;
    if (is_marked(b) || !rect_intersect(b, r, i)) {
      result.push_back(b);
      continue;
    }
    changed = true;
    result.push_back(marked(b));
    if (b.x1 < i.x1) result.push_back({b.x1, i.y1, s16(i.x1 - 1), i.y2});
    if (b.y1 < i.y1) result.push_back({b.x1, b.y1, b.x2, s16(i.y1 - 1)});
    if (i.x2 < b.x2) result.push_back({s16(i.x2 + 1), i.y1, b.x2, i.y2});
    if (i.y2 < b.y2) result.push_back({b.x1, s16(i.y2 + 1), b.x2, b.y2});
  }
  if (!changed) return false;
  region_clean_up(result);
  region.swap(result);
  return true;
}

Region region_expose_to(Region& exposed, const Rect& window_rect, Region& window_region) {
  Region received;
  Region rest;
  rest.reserve(exposed.size() + 4);
  for (const Rect& b : exposed) {
    Rect i;
    if (is_marked(b) || !rect_intersect(b, window_rect, i)) {
      rest.push_back(b);
      continue;
    }
    received.push_back(i);
    rest.push_back(marked(b));
    if (b.x1 < i.x1) rest.push_back({b.x1, b.y1, s16(i.x1 - 1), b.y2});
    if (b.y1 < i.y1) rest.push_back({b.x1, b.y1, b.x2, s16(i.y1 - 1)});
    if (i.x2 < b.x2) rest.push_back({s16(i.x2 + 1), b.y1, b.x2, b.y2});
    if (i.y2 < b.y2) rest.push_back({b.x1, s16(i.y2 + 1), b.x2, b.y2});
  }
  if (received.empty()) return received;
  // Each rectangle taken goes to the front of the window's region.
  Region now;
  now.reserve(received.size() + window_region.size());
  now.insert(now.end(), received.rbegin(), received.rend());
  now.insert(now.end(), window_region.begin(), window_region.end());
  region_clean_up(now);
  region_clean_up(rest);
  window_region.swap(now);
  exposed.swap(rest);
  return received;
}

int region_cell_count(const Region& region) {
  std::set<std::pair<int, int>> cells;
  for (const Rect& r : region) {
    if (is_marked(r)) continue;
    for (int y = r.y1; y <= r.y2; ++y) {
      for (int x = r.x1; x <= r.x2; ++x) cells.emplace(x, y);
    }
  }
  return static_cast<int>(cells.size());
}

bool region_contains(const Region& region, int x, int y) {
  return std::any_of(region.begin(), region.end(), [&](const Rect& r) {
    return !is_marked(r) && x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
  });
}

}  // namespace cnc
