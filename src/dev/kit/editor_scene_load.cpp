#include "dev/kit/editor_scene_load.h"
