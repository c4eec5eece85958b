#include "resources/translations.h"
