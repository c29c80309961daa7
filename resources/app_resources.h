#pragma once

// Resource identifiers shared by app.rc and the window code.
#define APP_ICON 1
