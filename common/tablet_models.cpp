// The tablet models.
#include "common/tablet_models.h"

#include <array>

namespace cnc {
namespace {

using std::chrono::milliseconds;
using host::SerialParity;

// After NONE tablet_open goes on to the next byte at once. The longer pauses run the event loop,
// so reports can already be decoded during the opening.
constexpr milliseconds NONE{0}, LONG = TABLET_PAUSE_LONG, SHORT = TABLET_PAUSE_SHORT;
constexpr milliseconds ONE_SECOND{1000}, TWO_SECONDS{2000};

// A step is a byte and the pause after it. The array size must equal the number of steps: a larger
// one would add zero-filled steps, which tablet_open would send as 0x00 bytes.
constexpr std::array<TabletStep, 7> SUMMCR1212_OPENING{{
    {0x00, NONE}, {'r', NONE}, {0xF0, NONE}, {0x03, NONE}, {0xF0, NONE}, {0x03, NONE}, {'B', NONE}}};

// A long pause follows each byte but the last; tablet_open sends the point command right after
// that one.
constexpr std::array<TabletStep, 9> SUMMSKETCH_OPENING{{{0x00, LONG},
                                                        {'B', LONG},
                                                        {'e', LONG},
                                                        {'T', LONG},
                                                        {'r', LONG},
                                                        {0xF0, LONG},
                                                        {0x03, LONG},
                                                        {0xF0, LONG},
                                                        {0x03, NONE}}};

// A full second follows the first byte, then seven long pauses.
constexpr std::array<TabletStep, 9> HPSKETCH_OPENING{{{'X', ONE_SECOND},
                                                      {'P', LONG},
                                                      {'Q', LONG},
                                                      {0x00, LONG},
                                                      {0x08, LONG},
                                                      {'L', LONG},
                                                      {0x00, LONG},
                                                      {0x15, LONG},
                                                      {'>', NONE}}};

// Sixteen short pauses, then two seconds after '*' before the last byte. tablet_open returns only
// after all of them.
constexpr std::array<TabletStep, 18> VIDEOGRAPH1_OPENING{{{'S', SHORT},
                                                          {'P', SHORT},
                                                          {0x1B, SHORT},
                                                          {'X', SHORT},
                                                          {'4', SHORT},
                                                          {'1', SHORT},
                                                          {'1', SHORT},
                                                          {'9', SHORT},
                                                          {'4', SHORT},
                                                          {'0', SHORT},
                                                          {'0', SHORT},
                                                          {'0', SHORT},
                                                          {'5', SHORT},
                                                          {'4', SHORT},
                                                          {'5', SHORT},
                                                          {'4', SHORT},
                                                          {'*', TWO_SECONDS},
                                                          {'P', NONE}}};

// Entries stand in the order of their numbers, since tablet_model finds driver n at index n - 1.
// The sync bit lies just above the coordinate bits: 0x80 with 7, 0x40 with 6. Coordinate bytes 5
// and 1 thus make 1 * 128 + 5 = 133 for the first two models and 1 * 64 + 5 = 69 for the others. A
// sync bit of 0x80 needs 8 data bits on the line; for 0x40, 7 are enough.
const std::array<TabletModel, 4> MODELS{{
    {1, "SUMMCR1212", {9600, 8, SerialParity::odd, 1}, 0x80, 7,
     {0x40, 0x01, 'B', 0x40, 10, false}, SUMMCR1212_OPENING, 0x00, false},
    {2, "SUMMSKETCH", {9600, 8, SerialParity::odd, 1}, 0x80, 7,
     {0x40, 0x01, 'B', 0x40, 0, false}, SUMMSKETCH_OPENING, 0x00, true},
    {3, "HPSKETCH", {9600, 8, SerialParity::none, 1}, 0x40, 6,
     {0x01, 0x04, 'P', 'T', 10, true}, HPSKETCH_OPENING, 'X', true},
    {4, "VIDEOGRAPH1", {9600, 7, SerialParity::even, 1}, 0x40, 6,
     {0x01, 0x04, 'P', 'K', 0, false}, VIDEOGRAPH1_OPENING, 'S', true},
}};

}  // namespace

// Null for a number outside 1 to 4, which tablet_open takes as a tablet without a device. Numbers
// above 4 are turned away earlier, in open_tablet and tablet_open, so a fifth model needs those
// limits raised too.
const TabletModel* tablet_model(int driver) {
  if (driver < 1 || driver > static_cast<int>(MODELS.size())) return nullptr;
  return &MODELS[static_cast<size_t>(driver - 1)];
}

}  // namespace cnc
