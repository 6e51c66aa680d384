// Core reaching up into devices.
#include "platform/devices/poll.h"
