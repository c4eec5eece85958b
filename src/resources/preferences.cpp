#include "resources/preferences.h"
