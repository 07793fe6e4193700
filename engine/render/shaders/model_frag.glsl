#version 450
#extension GL_GOOGLE_include_directive : require

#include "fragment_blocks.glsl"
#include "model_shading_blocks.glsl"
