// The graphics window (SDL2 on X11); see raster_window.h.
#include "host/raster_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "host/event_loop.h"
#include "host/raster_snapshot.h"
#include "host/terminal_input.h"
#include "host/terminal_keys.h"

namespace host {
namespace {

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_width = 0, texture_height = 0;
  int fd = -1;  // the connection to the X server
  bool shown = false;
  RasterFrame last;  // drawn again after a resize or an expose
};

Window g_window;
bool g_open = false;

// PC make codes by SDL scancode (the key's place on the keyboard).
struct KeyPlace {
  SDL_Scancode sdl;
  uint8_t make;
  bool extended;
};
constexpr KeyPlace kKeyPlaces[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false},     {SDL_SCANCODE_1, 0x02, false},
    {SDL_SCANCODE_2, 0x03, false},          {SDL_SCANCODE_3, 0x04, false},
    {SDL_SCANCODE_4, 0x05, false},          {SDL_SCANCODE_5, 0x06, false},
    {SDL_SCANCODE_6, 0x07, false},          {SDL_SCANCODE_7, 0x08, false},
    {SDL_SCANCODE_8, 0x09, false},          {SDL_SCANCODE_9, 0x0A, false},
    {SDL_SCANCODE_0, 0x0B, false},          {SDL_SCANCODE_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0x0D, false},     {SDL_SCANCODE_BACKSPACE, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x0F, false},        {SDL_SCANCODE_Q, 0x10, false},
    {SDL_SCANCODE_W, 0x11, false},          {SDL_SCANCODE_E, 0x12, false},
    {SDL_SCANCODE_R, 0x13, false},          {SDL_SCANCODE_T, 0x14, false},
    {SDL_SCANCODE_Y, 0x15, false},          {SDL_SCANCODE_U, 0x16, false},
    {SDL_SCANCODE_I, 0x17, false},          {SDL_SCANCODE_O, 0x18, false},
    {SDL_SCANCODE_P, 0x19, false},          {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false}, {SDL_SCANCODE_RETURN, 0x1C, false},
    {SDL_SCANCODE_LCTRL, 0x1D, false},      {SDL_SCANCODE_A, 0x1E, false},
    {SDL_SCANCODE_S, 0x1F, false},          {SDL_SCANCODE_D, 0x20, false},
    {SDL_SCANCODE_F, 0x21, false},          {SDL_SCANCODE_G, 0x22, false},
    {SDL_SCANCODE_H, 0x23, false},          {SDL_SCANCODE_J, 0x24, false},
    {SDL_SCANCODE_K, 0x25, false},          {SDL_SCANCODE_L, 0x26, false},
    {SDL_SCANCODE_SEMICOLON, 0x27, false},  {SDL_SCANCODE_APOSTROPHE, 0x28, false},
    {SDL_SCANCODE_GRAVE, 0x29, false},      {SDL_SCANCODE_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false},  {SDL_SCANCODE_NONUSHASH, 0x2B, false},
    {SDL_SCANCODE_Z, 0x2C, false},          {SDL_SCANCODE_X, 0x2D, false},
    {SDL_SCANCODE_C, 0x2E, false},          {SDL_SCANCODE_V, 0x2F, false},
    {SDL_SCANCODE_B, 0x30, false},          {SDL_SCANCODE_N, 0x31, false},
    {SDL_SCANCODE_M, 0x32, false},          {SDL_SCANCODE_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, 0x34, false},     {SDL_SCANCODE_SLASH, 0x35, false},
    {SDL_SCANCODE_RSHIFT, 0x36, false},     {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_LALT, 0x38, false},       {SDL_SCANCODE_SPACE, 0x39, false},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, false},   {SDL_SCANCODE_F1, 0x3B, false},
    {SDL_SCANCODE_F2, 0x3C, false},         {SDL_SCANCODE_F3, 0x3D, false},
    {SDL_SCANCODE_F4, 0x3E, false},         {SDL_SCANCODE_F5, 0x3F, false},
    {SDL_SCANCODE_F6, 0x40, false},         {SDL_SCANCODE_F7, 0x41, false},
    {SDL_SCANCODE_F8, 0x42, false},         {SDL_SCANCODE_F9, 0x43, false},
    {SDL_SCANCODE_F10, 0x44, false},        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false}, {SDL_SCANCODE_KP_7, 0x47, false},
    {SDL_SCANCODE_KP_8, 0x48, false},       {SDL_SCANCODE_KP_9, 0x49, false},
    {SDL_SCANCODE_KP_MINUS, 0x4A, false},   {SDL_SCANCODE_KP_4, 0x4B, false},
    {SDL_SCANCODE_KP_5, 0x4C, false},       {SDL_SCANCODE_KP_6, 0x4D, false},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false},    {SDL_SCANCODE_KP_1, 0x4F, false},
    {SDL_SCANCODE_KP_2, 0x50, false},       {SDL_SCANCODE_KP_3, 0x51, false},
    {SDL_SCANCODE_KP_0, 0x52, false},       {SDL_SCANCODE_KP_PERIOD, 0x53, false},
    // F11 and F12 as the terminal's decoder gives them (Num Lock and Scroll
    // Lock), so that both keyboards mean the same to the key tables.
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false}, {SDL_SCANCODE_F11, 0x45, false},
    {SDL_SCANCODE_F12, 0x46, false},        {SDL_SCANCODE_KP_ENTER, 0x1C, true},
    {SDL_SCANCODE_RCTRL, 0x1D, true},       {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, true}, {SDL_SCANCODE_RALT, 0x38, true},
    {SDL_SCANCODE_HOME, 0x47, true},        {SDL_SCANCODE_UP, 0x48, true},
    {SDL_SCANCODE_PAGEUP, 0x49, true},      {SDL_SCANCODE_LEFT, 0x4B, true},
    {SDL_SCANCODE_RIGHT, 0x4D, true},       {SDL_SCANCODE_END, 0x4F, true},
    {SDL_SCANCODE_DOWN, 0x50, true},        {SDL_SCANCODE_PAGEDOWN, 0x51, true},
    {SDL_SCANCODE_INSERT, 0x52, true},      {SDL_SCANCODE_DELETE, 0x53, true},
};

void put_scan(std::vector<uint8_t> bytes) {
  if (!bytes.empty()) terminal_keys_put(TerminalKey::scan_bytes(std::move(bytes)));
}

// The largest rectangle of the adapter's screen shape inside the window,
// in its middle.
SDL_Rect fitted(int out_w, int out_h, const RasterFrame& f) {
  SDL_Rect r{0, 0, out_w, out_h};
  // out_w / out_h against aspect_width / aspect_height, in integers.
  if (static_cast<long>(out_w) * f.aspect_height > static_cast<long>(out_h) * f.aspect_width) {
    r.w = static_cast<int>(static_cast<long>(out_h) * f.aspect_width / f.aspect_height);
    r.x = (out_w - r.w) / 2;
  } else {
    r.h = static_cast<int>(static_cast<long>(out_w) * f.aspect_height / f.aspect_width);
    r.y = (out_h - r.h) / 2;
  }
  return r;
}

void draw(const RasterFrame& f) {
  Window& w = g_window;
  if (!w.texture || w.texture_width != f.width || w.texture_height != f.height) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888,
                                  SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
    w.texture_width = f.width;
    w.texture_height = f.height;
    if (!w.texture) return;
  }
  void* memory = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(w.texture, nullptr, &memory, &pitch) != 0) return;
  uint32_t argb[256];
  for (int c = 0; c < 256; ++c)
    argb[c] = 0xFF000000u | (uint32_t{f.palette[c].red} << 16) |
              (uint32_t{f.palette[c].green} << 8) | f.palette[c].blue;
  for (int y = 0; y < f.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(memory) +
                                            static_cast<std::ptrdiff_t>(y) * pitch);
    for (int x = 0; x < f.width; ++x) row[x] = argb[f.pixel(x, y)];
  }
  SDL_UnlockTexture(w.texture);

  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(w.renderer, &out_w, &out_h);
  SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
  SDL_RenderClear(w.renderer);
  const SDL_Rect target = fitted(out_w, out_h, f);
  SDL_RenderCopy(w.renderer, w.texture, nullptr, &target);
  SDL_RenderPresent(w.renderer);
}

void handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      std::vector<uint8_t> bytes = pc_make_code(e.key.keysym.scancode);
      if (bytes.empty()) break;
      if (e.type == SDL_KEYUP) bytes.back() |= scan::kBreak;
      put_scan(std::move(bytes));
      break;
    }
    case SDL_QUIT:
      // The window's close button: the Esc key, pressed and let go.
      put_scan({scan::kEsc, static_cast<uint8_t>(scan::kEsc | scan::kBreak)});
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        if (g_window.last.consistent()) draw(g_window.last);
      }
      break;
    default:
      break;
  }
}

void on_ready(Readiness ready) {
  if (ready.hung_up && !ready.readable) {
    // The display has gone away: the window with it, as if it were closed.
    event_loop_remove_fd(g_window.fd);
    put_scan({scan::kEsc, static_cast<uint8_t>(scan::kEsc | scan::kBreak)});
    return;
  }
  raster_window_pump();
}

}  // namespace

std::vector<uint8_t> pc_make_code(int sdl_scancode) {
  for (const KeyPlace& k : kKeyPlaces)
    if (k.sdl == sdl_scancode) {
      if (k.extended) return {scan::kExtended, k.make};
      return {k.make};
    }
  return {};
}

bool raster_window_open(const std::string& title) {
  if (g_open) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) return false;
  // X11 (on Wayland through XWayland): its connection is a descriptor the
  // event loop can watch.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // The program's own signal handlers stay: SDL must not take SIGINT.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The video subsystem stays for the rest of the process once it is up:
  // opening the window again is quick, and the libraries SDL loads stay
  // loaded, so what they keep for the process can be told apart.
  static bool video_up = false;
  if (!video_up && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  video_up = true;

  Window& w = g_window;
  w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960,
                              720, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (w.window) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (w.renderer && SDL_GetWindowWMInfo(w.window, &info) && info.subsystem == SDL_SYSWM_X11)
    w.fd = ConnectionNumber(info.info.x11.display);
  if (w.fd < 0) {
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w = Window{};
    return false;
  }
  // What an earlier window left in the queue (its last key's release, its
  // close) belongs to that window, not to this one.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  event_loop_add_fd(w.fd, on_ready);
  g_open = true;
  return true;
}

void raster_window_close() {
  if (!g_open) return;
  Window& w = g_window;
  event_loop_remove_fd(w.fd);
  if (w.texture) SDL_DestroyTexture(w.texture);
  SDL_DestroyRenderer(w.renderer);
  SDL_DestroyWindow(w.window);
  w = Window{};
  g_open = false;
  raster_snapshot_forget();
}

bool raster_window_is_open() { return g_open; }

void raster_window_show(const RasterFrame& frame) {
  if (!g_open || !frame.consistent()) return;
  g_window.last = frame;
  raster_snapshot_remember(frame);
  if (!g_window.shown) {
    SDL_ShowWindow(g_window.window);
    SDL_RaiseWindow(g_window.window);
    g_window.shown = true;
  }
  draw(frame);
  // Drawing may have read events from the connection into the queue, where
  // the event loop's watch cannot see them: take them now.
  raster_window_pump();
}

void raster_window_pump() {
  if (!g_open) return;
  SDL_PumpEvents();
  SDL_Event e;
  while (g_open && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(e);
}

unsigned long raster_window_x11_id() {
  if (!g_open) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(g_window.window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

}  // namespace host

#include "host/testing.h"

namespace host {

bool raster_window_read_pixels(std::vector<uint32_t>& rgb, int& width, int& height) {
  if (!g_open) return false;
  if (SDL_GetRendererOutputSize(g_window.renderer, &width, &height) != 0) return false;
  rgb.assign(static_cast<std::size_t>(width) * height, 0);
  if (SDL_RenderReadPixels(g_window.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, rgb.data(),
                           width * 4) != 0)
    return false;
  for (uint32_t& p : rgb) p &= 0xFFFFFF;
  return true;
}

}  // namespace host
