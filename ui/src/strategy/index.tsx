// The strategy views of a shown result.

export { StrategyViews, StrategyToolbar, StrategyFooter, HandDetails } from './StrategyViews';
