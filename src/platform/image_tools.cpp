#include "platform/image_tools.h"
