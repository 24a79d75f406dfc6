// The application: its own commands (table, bodies, records) and, on top, start-up.
//
// src/app is the composition root. It fills CommandBodies with the subsystems' functions, builds
// the worker pool and hands make_invoke_handler(...) to the framework's Router.
#pragma once

#include "app/commands.h"
#include "app/records.h"
#include "app/run.h"
