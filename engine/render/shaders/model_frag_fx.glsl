#version 450
#extension GL_GOOGLE_include_directive : require

// The model program whose textured path blurs wheel pictures or reads them through the
// console's filter, and whose post mode can compose the half-resolution screen layer.
#define FX_PROGRAM 1
#include "fragment_blocks.glsl"
#include "fx_blocks.glsl"
#include "model_shading_blocks.glsl"
