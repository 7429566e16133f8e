/* A Windows stand-in for the game, built with the mingw-w64 cross compiler. It reads the first
   line of the settings file named by VKT_SETTINGS, writes the path it was given and that line to
   windows-game.txt in VKT_DATA_DIR, and exits with VKT_STANDIN_EXIT (default 0). Under Wine both
   paths arrive in the Z: drive form, so this only works when the launcher gave them that way. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  const char* settings = getenv("VKT_SETTINGS");
  const char* data_dir = getenv("VKT_DATA_DIR");
  const char* code = getenv("VKT_STANDIN_EXIT");
  if (settings == NULL || data_dir == NULL) return 2;

  char first_line[512] = "";
  FILE* in = fopen(settings, "rb");
  if (in != NULL) {
    if (fgets(first_line, sizeof first_line, in) == NULL) first_line[0] = '\0';
    fclose(in);
  }

  char marker[4096];
  snprintf(marker, sizeof marker, "%s\\windows-game.txt", data_dir);
  FILE* out = fopen(marker, "wb");
  if (out == NULL) return 3;
  fprintf(out, "settings %s\nfirst line %s", settings, first_line);
  fclose(out);
  return code != NULL ? atoi(code) : 0;
}
