#include "editor/annotation.h"
