#include "editor/geometry.h"
