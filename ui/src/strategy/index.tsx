// The strategy views of a shown result.

export { StrategyViews, HandDetails } from './StrategyViews';
