#include "editor/commands.h"
