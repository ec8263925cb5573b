#include "dev/kit/editor_scene_file.h"
