// A dialog reaching into the platform past its interface.
#include "platform/core/screen.h"
