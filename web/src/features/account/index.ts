// The account feature: the user menu (the profile page comes with its own route).
export { UserMenu } from "./components/UserMenu";
