#include "archive/archive_layer.h"
