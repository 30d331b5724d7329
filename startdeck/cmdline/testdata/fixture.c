/* A module that carries only the resource linked with it. */
int vx_description_fixture = 1;
