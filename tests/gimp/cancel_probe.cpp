// A GIMP plug-in for the checks: test-orvel-cancel runs a filter procedure
// with a progress of its own installed, and at the filter's first progress
// report past the start ends the filter's plug-in process, as GIMP 2.10 ends
// a plug-in whose progress the user cancels (it cannot ask the plug-in to
// stop), and writes the process id into a marker file. GIMP may drop this
// procedure's own answer as it cleans up after the ended plug-in: the marker
// says what happened. Progress reaches a plug-in only when GIMP runs with
// its interface.
#include <libgimp/gimp.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const gchar* progressName = nullptr;
const gchar* markerPath = nullptr;
bool ended = false;

// The other plug-in GIMP runs now (GIMP starts each in a process of its own),
// found by its executable's folder, PLUG-INS/orvel/.
pid_t FilterProcess() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = pid_t(std::atoi(entry->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    char path[64], exe[4096];
    std::snprintf(path, sizeof path, "/proc/%d/exe", int(pid));
    const ssize_t n = readlink(path, exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = '\0';
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* stat = std::fopen(path, "r");
    if (stat == nullptr) continue;
    int parent = 0;
    const int read = std::fscanf(stat, "%*d %*s %*c %d", &parent);
    std::fclose(stat);
    if (read == 1 && parent == int(getppid()) && std::strstr(exe, "/orvel/orvel") != nullptr) found = pid;
  }
  closedir(proc);
  return found;
}

void Value(gdouble fraction, gpointer) {
  if (fraction <= 0.0 || fraction >= 1.0 || ended) return;
  ended = true;
  const pid_t pid = FilterProcess();
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  if (FILE* marker = std::fopen(markerPath, "w")) {
    std::fprintf(marker, "%d\n", int(pid));
    std::fclose(marker);
  }
}

// GIMP asks for every callback of a progress.
void Start(const gchar*, gboolean, gpointer) {}
void End(gpointer) {}
void Text(const gchar*, gpointer) {}
void Pulse(gpointer) {}
guint32 Window(gpointer) { return 0; }

void Query() {
  static const GimpParamDef params[] = {
      {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"), const_cast<gchar*>("The run mode")},
      {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
      {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
      {GIMP_PDB_STRING, const_cast<gchar*>("procedure"), const_cast<gchar*>("The filter procedure to run")},
      {GIMP_PDB_STRING, const_cast<gchar*>("marker"), const_cast<gchar*>("The file that gets the ended process's id")},
  };
  static const GimpParamDef returns[] = {
      {GIMP_PDB_INT32, const_cast<gchar*>("status"), const_cast<gchar*>("The filter's status")},
      {GIMP_PDB_INT32, const_cast<gchar*>("ended"), const_cast<gchar*>("Whether the filter's process was ended")},
  };
  gimp_install_procedure("test-orvel-cancel", "Cancels a filter's run", "For the plug-in's checks", "Orvel", "Orvel",
                         "2026", nullptr, "RGB*, GRAY*", GIMP_PLUGIN, G_N_ELEMENTS(params), G_N_ELEMENTS(returns),
                         params, returns);
}

void Run(const gchar*, gint, const GimpParam* params, gint* count, GimpParam** returns) {
  static GimpParam values[3];
  markerPath = params[4].data.d_string;
  static GimpProgressVtable vtable = {};
  vtable.start = Start;
  vtable.end = End;
  vtable.set_text = Text;
  vtable.set_value = Value;
  vtable.pulse = Pulse;
  vtable.get_window = Window;
  progressName = gimp_progress_install_vtable(&vtable, nullptr);
  gint n = 0;
  GimpParam* answer =
      gimp_run_procedure(params[3].data.d_string, &n, GIMP_PDB_INT32, GIMP_RUN_NONINTERACTIVE, GIMP_PDB_IMAGE,
                         params[1].data.d_image, GIMP_PDB_DRAWABLE, params[2].data.d_drawable, GIMP_PDB_INT32, 1,
                         GIMP_PDB_INT32, FALSE, GIMP_PDB_INT32, FALSE, GIMP_PDB_END);
  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = GIMP_PDB_SUCCESS;
  values[1].type = GIMP_PDB_INT32;
  values[1].data.d_int32 = answer[0].data.d_status;
  values[2].type = GIMP_PDB_INT32;
  values[2].data.d_int32 = ended;
  gimp_destroy_params(answer, n);
  gimp_progress_uninstall(progressName);
  *count = 3;
  *returns = values;
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

MAIN()
