// The pages that the machine families share: k51 to k59.
//
// The control components' page menus show k51, k52, k53, k56, k57 and k59,
// the machine components' k54, k55 and k58; the family decides only the
// component file and, for k58, the validation mode (PageContext).
//
// Each page's rules are a pure function of its values, given here so they
// can be checked on their own: 0 when the values may be saved, else the
// number of the field to correct.
#pragma once

#include <memory>

#include "page.h"

namespace tuner {

// The page of that number (51..59), its record empty until load(); nullptr
// for any other number.
std::unique_ptr<Page> make_shared_page(int number);

// The keys and maximum lengths of a shared page in field order (empty for
// another number).
PageRecord shared_page_record(int number);

// The rules of each page, checked in the page's order.
int k51_check(const PageRecord& record);
int k52_check(const PageRecord& record);
int k53_check(const PageRecord& record);
int k54_check(const PageRecord& record);
int k55_check(const PageRecord& record);
// Fields 1 to 3 need the drive and the files (see k56_validate); this
// checks the switches, fields 4 to 8.
int k56_switch_check(const PageRecord& record);
// Fields 4 to 8; field 1 is the path check (see k57_validate).
int k57_check(const PageRecord& record);
// mode 0 turning, 1 milling and grinding.
int k58_check(const PageRecord& record, int mode);

}  // namespace tuner
