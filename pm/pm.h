// The whole window layer: include this one header.
#pragma once

#include "pm/pmdef.h"
#include "pm/pmgpi.h"
#include "pm/pmprf.h"
#include "pm/pmres.h"
#include "pm/pmwin.h"
