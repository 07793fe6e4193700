/* A source for the graph fixture's libraries, which are configured, never built. */
