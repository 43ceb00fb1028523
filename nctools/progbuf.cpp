#include "nctools/progbuf.h"
