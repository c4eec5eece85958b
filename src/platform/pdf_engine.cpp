#include "platform/pdf_engine.h"
