// Hooks for tests (and fuzz targets and benchmarks): each puts one module
// of the library back as a fresh process finds it, or makes its memory run
// out on purpose. Nothing in the programs calls them. The host layer's own
// are in host/testing.h.
#pragma once

namespace cnc {

// ---- module start-up ------------------------------------------------------------

// Every facility closed, current module 1, machine type -1, the default
// profile (its character set and file selection style given to those
// modules again) and the library's own facility operations; the host
// settings unread again (drives they mapped are unmapped).
void startup_reset();

// ---- serial ports ---------------------------------------------------------------

// Every port closed and its line back to 9600 baud, 8 data bits, no
// parity, 1 stop bit.
void serial_reset();

// ---- tablets -------------------------------------------------------------------

// No tablet open (its device given back at once, nothing sent), no fields,
// a fresh tablet state.
void tablet_reset();

// ---- language files -------------------------------------------------------------

// The nth memory allocation of the reader from now on fails as if memory
// were short (1 = the next one; 0 = none). language_close keeps it.
void language_fail_allocation(int nth);

// ---- screen and windows ---------------------------------------------------------

// No driver installed, no registered drivers, colours 15, 0, 0, cursor
// (0, 0) type 1. Leaves the video memory alone.
void screen_reset();

// Graphics state as at program start: no raster, origin 0 unmirrored,
// viewport and position 0, SVGA and YVGA mode numbers 0x58 and 0x5F.
void graphics_reset();

// The n-th allocation window_create makes from now on (1 = the next: the
// window record, then each row) fails as if memory had run out; 0 none.
void windows_fail_allocation_at(int n);
// No windows, no planned failure.
void windows_reset();

// ---- keyboard -------------------------------------------------------------------

// The default tables, an empty buffer, no key taken yet, no modifier held,
// no key source, no failure handler, the host's clock. The hook stays as it
// is.
void keyboard_reset();
// An empty buffer with cleared slots, no key taken yet, the host's clock.
void key_ring_reset();
// The default tables, no modifier held, no prefix pending.
void key_tables_reset();

// ---- fields, file selection, record files ---------------------------------------

// No saved cursor state, history off, line_input's record forgotten, the
// german character set.
void fields_reset();

// The upper-case style.
void file_select_reset();

// Forgets the last result and the search position, and puts the lock wait
// back to 10 seconds.
void record_file_reset();

}  // namespace cnc
