// Walking a result's betting tree and its streets.

export { TreeNavigation } from './TreeNavigation';
