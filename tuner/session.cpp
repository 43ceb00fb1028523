// The run's state and the questions asked of it.
#include "session.h"

namespace tuner {
namespace {

Session g_session;

}  // namespace

Session& session() { return g_session; }

void session_reset() {
  // The window handle is let go first, then the assignment puts the default value into every
  // field.
  g_session.status.reset();
  g_session = Session{};
}

int current_hardware_of(const Session& s) {
  for (int family = 0; family < FAMILY_COUNT; ++family) {
    if (!s.has_set(family)) continue;
    const FamilyInfo& f = family_info(family);
    // The last word of a family's set is taken as its hardware: with words = 4 the result is
    // index[3].
    return s.sets[static_cast<size_t>(family)].index[static_cast<size_t>(f.words - 1)];
  }
  return -1;
}

std::vector<std::string> family_names(const Session& s, int family) {
  return set_names(family, s.sets[static_cast<size_t>(family)], s.lists);
}

// Kind and index must match at the same word, because an index counts only within the list of its
// own kind. A set that is not present uses nothing, whatever its index entries hold.
bool set_uses(const Session& s, int family, Kind kind, int index) {
  if (!s.has_set(family)) return false;
  const FamilyInfo& f = family_info(family);
  for (int i = 0; i < f.words; ++i) {
    if (f.kinds[static_cast<size_t>(i)] == kind && s.sets[static_cast<size_t>(family)].index[static_cast<size_t>(i)] == index) {
      return true;
    }
  }
  return false;
}

// The names must be taken before the list changes, since the old indices may then point at other
// entries.
void relookup_sets(Session& s, const std::array<std::vector<std::string>, FAMILY_COUNT>& names,
                   const std::string& current_hardware_name) {
  for (int family = 0; family < FAMILY_COUNT; ++family) {
    ConfigurationSet& set = s.sets[static_cast<size_t>(family)];
    if (!set.present) continue;
    const FamilyInfo& f = family_info(family);
    for (int i = 0; i < f.words; ++i) {
      const ComponentList& list = s.list(f.kinds[static_cast<size_t>(i)]);
      set.index[static_cast<size_t>(i)] = component_index(list, names[static_cast<size_t>(family)][static_cast<size_t>(i)]);
      // One name that is not found drops the whole set, though its remaining words are still
      // looked up.
      if (set.index[static_cast<size_t>(i)] < 0) set.present = false;
    }
  }
  s.current_hardware = component_index(s.list(Kind::hardware), current_hardware_name);
}

}  // namespace tuner
