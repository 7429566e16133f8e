// The Controls tab's bindings: the layouts of the keyboard and the four controllers.
