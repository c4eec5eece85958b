#include "editor/page_numbering.h"
