// Provider container: filled in by the state layer.
