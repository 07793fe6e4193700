/*
 * Declares the function from which left() takes its result.
 */
#pragma once
int right();
