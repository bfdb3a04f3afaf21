// Points the program at a projects folder and a project: writes "ProjectsDir"
// and "CurrentProject" of the product's registry key (the folder named by
// KREL_REGISTRY_DIR, else the user's). Used by scripts/run.
//
//   velkran_registry <projects folder> <project name>
#include "krel/system/registry.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: velkran_registry <projects folder> <project name>\n");
        return 2;
    }
    krel::system::set_projects_root("Velkran", argv[1]);
    krel::system::set_current_project_name("Velkran", argv[2]);
    const bool ok = krel::system::get_projects_root("Velkran") == argv[1] &&
                    krel::system::get_current_project_name("Velkran") == argv[2];
    return ok ? 0 : 1;
}
