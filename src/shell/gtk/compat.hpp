// GTK and WebKitGTK version requirements and quirks, kept in one place so the window code reads
// straight through. Included by the shell's sources only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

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

}  // namespace vkt::shell
