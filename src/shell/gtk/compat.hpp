// GTK and WebKitGTK version requirements and quirks, kept in one place so the window code reads
// straight through. Included by the shell's sources only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Script message handlers with replies and webkit_web_view_evaluate_javascript() came with 2.40.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "the launcher window needs WebKitGTK 2.40 or newer"
#endif
#if !GTK_CHECK_VERSION(3, 24, 0)
#error "the launcher window needs GTK 3.24 or newer"
#endif

namespace vkt::shell {

// WebKit opens connections ahead of time (a link's host on a click, <link rel=preconnect>) even
// for loads that the policy or the navigation check then refuses. The page loads nothing from
// outside, so it needs none. Feature switches exist from 2.42 on.
inline void turn_off_preconnects(WebKitSettings* settings) {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    std::string_view id = webkit_feature_get_identifier(feature);
    if (id == "LinkPreconnect" || id == "LinkDNSPrefetch") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
#else
  (void)settings;
#endif
}

// From 2.42 the engine hands the page's frames to this process as DMA-BUF buffers, which sets up
// GL here and in the web process even when the page is drawn without the GPU; the shared-memory
// path before it draws the same pixels for less memory. A player's own value of the variable wins.
// Called before the first web view.
inline void prefer_shared_memory_frames() {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
#endif
}

// The page's scripts are small and mostly run once, so the script engine's compilers would speed up
// nothing a player waits for, and their code and data cost the launcher about 10 MiB (mostly in the
// web process, which inherits the variable). Its interpreter runs them instead. A player's own value
// of the variable wins. Called before the engine runs a script.
inline void interpret_scripts() { g_setenv("JSC_useJIT", "0", FALSE); }

// Gives the heap that this process has freed back to the system (glibc keeps it otherwise).
inline void release_free_heap() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace vkt::shell
