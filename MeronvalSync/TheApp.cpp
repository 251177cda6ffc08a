#include "MeronvalSync.h"

// The one application object; constructing it makes it the platform's
// application, whose InitInstance the platform's main routine runs.
CMeronvalSync theApp;
