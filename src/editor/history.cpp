#include "editor/history.h"
