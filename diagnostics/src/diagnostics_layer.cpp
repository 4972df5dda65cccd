#include "diagnostics/diagnostics_layer.h"
