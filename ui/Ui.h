#pragma once
// Everything a window needs from the control model.
#include "ui/Control.h"
#include "ui/ControlArray.h"
#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/Grid.h"
#include "ui/Prop.h"
#include "ui/Services.h"
#include "ui/Timer.h"
#include "ui/TreeView.h"
