// Resource identifiers shared by app.rc and the window code.
#pragma once

#define APP_ICON 1
