// The interface every race library may include.
#pragma once
struct Simulation {};
