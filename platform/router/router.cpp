// Router: filled in by the router layer.
