// GTK and WebKitGTK version requirements and quirks, kept in one place so the window code reads
// straight through. Included by the shell's sources only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// Script message handlers with replies and webkit_web_view_evaluate_javascript() came with 2.40.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "the launcher window needs WebKitGTK 2.40 or newer"
#endif
#if !GTK_CHECK_VERSION(3, 24, 0)
#error "the launcher window needs GTK 3.24 or newer"
#endif
